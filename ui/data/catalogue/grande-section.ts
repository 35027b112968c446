import { level, main } from './build';

export const GRANDE_SECTION = level('Grande Section', [
  // FRANÇAIS
  [
    main('Langage oral', 'Raconter une histoire complète', 'Justifier un choix ou une réponse'),
    main('Compréhension', 'Identifier enchaînements temporels, inférences simples'),
    main(
      'Phonologie',
      'Segmenter un mot en syllabes, repérer les rimes',
      'Isoler des phonèmes (sons initiaux, finals)',
    ),
    main(
      "Découverte de l'écrit",
      'Connaitre les correspondances lettres/sons les plus fréquentes',
      'Reconnaitre toutes les lettres (scriptes, capitales)',
    ),
    main(
      'Écriture',
      'Copier des mots ou phrases simples',
      'Écrire son prénom en cursive',
      "Commencer l'encodage phonétique (inventer l'orthographe de mots)",
    ),
  ],
  // MATHÉMATIQUES
  [
    main(
      'Nombres',
      "Compter jusqu'à 10 (et au-delà)",
      'Associer nombre écrit à une quantité',
      'Résoudre des problèmes simples (ajout, retrait)',
      "Écrire les chiffres jusqu'à 10",
    ),
    main(
      'Formes & grandeurs',
      'Reproduire, tracer des figures planes',
      'Utiliser vocabulaire spécifique (côté, angle, sommet)',
    ),
    main(
      'Espace / temps',
      'Se repérer dans un quadrillage',
      'Représenter un parcours',
      'Utiliser des repères temporels précis (hier, demain, semaine)',
    ),
  ],
  // ACTIVITÉ MOTRICE
  [
    main(
      "Se déplacer et s'orienter",
      'Exécuter un parcours complexe avec obstacles (sauter, grimper, ramper)',
      "Adapter ses déplacements selon des repères dans l'espace (devant la corde, autour du cerceau)",
      'Se repérer dans un plan ou un schéma simple',
    ),
    main(
      'Défis moteurs',
      'Lancer en visant un but précis (panier, seau)',
      'Réaliser un saut précis (longueur, hauteur)',
      'Enchaîner 3 actions avec coordination et équilibre',
    ),
    main(
      'Jeux collectifs structurés',
      'Intégrer les premières règles de jeu (attaquer/défendre)',
      'Coopérer dans des jeux avec rôles définis',
      "Comprendre la notion d'équipe, de stratégie simple",
    ),
    main(
      'Expression / danse',
      'Interpréter des émotions par le corps',
      'Mémoriser une suite de gestes ou une chorégraphie',
      'Improviser un enchaînement avec intention expressive',
    ),
  ],
  // ARTS
  [
    main(
      'Arts visuels',
      "Réaliser une œuvre individuelle ou collective à partir d'une intention",
      'Utiliser le vocabulaire des arts : formes, couleurs, lignes, textures',
      'Utiliser plusieurs techniques combinées : découpage, dessin, peinture',
      "S'inspirer d'œuvres d'art connues (reproduction, transformation)",
      'Mettre en scène un projet (exposition, décoration de classe)',
    ),
    main(
      'Éducation musicale',
      'Reproduire des rythmes complexes',
      'Chanter avec justesse une chanson connue',
      'Participer à un jeu vocal ou instrumental collectif',
      "Reconnaître des instruments à l'écoute",
      'Créer une ambiance sonore (forêt, pluie, ville…)',
    ),
    main(
      'Expression corporelle / théâtre',
      'Créer une courte chorégraphie en groupe',
      'Improviser des mouvements sur un thème donné',
      'Incarner un personnage dans une histoire simple',
      'Utiliser le corps et la voix pour transmettre une émotion',
      'Participer à une petite représentation (devant un autre groupe)',
    ),
  ],
  // EXPLORER LE MONDE
  [
    main(
      'Le temps',
      'Lire les jours de la semaine et les repérer sur un calendrier',
      "Reconstituer une suite chronologique d'images",
      'Situer un événement dans une frise du temps',
    ),
    main(
      "L'espace",
      'Lire un plan simple (classe, cour)',
      'Tracer un parcours en respectant des repères',
      'Utiliser un vocabulaire spatial complexe (à gauche de, à droite de, en haut de)',
    ),
    main(
      'Les objets / matière',
      'Identifier des matériaux (bois, plastique, métal)',
      "Formuler une hypothèse lors d'une expérience (qu'est-ce qui flotte ?)",
      'Utiliser les 5 sens pour décrire un objet ou une matière',
    ),
    main(
      'Le vivant',
      'Connaître les grandes étapes de la croissance (graine → plante)',
      'Observer un cycle animal (œuf → papillon)',
      "Savoir que l'environnement influence le vivant (saisons, climat)",
    ),
  ],
  // VIVRE ENSEMBLE / AUTONOMIE
  [
    main(
      'Autonomie',
      'Être responsable de ses affaires de manière autonome',
      'Planifier une activité simple : choisir, commencer, terminer',
      'Gérer les transitions seul (se déplacer calmement, se remettre au travail)',
      'Se servir seul à table (en cas de collation)',
    ),
    main(
      'Comportement',
      'Respecter les règles de vie en autonomie',
      "Se déplacer calmement en groupe ou seul dans l'école",
      'Se corriger après un rappel',
      'Se positionner dans un groupe sans conflit',
    ),
    main(
      'Vie en groupe / relations',
      'Résoudre un petit conflit avec des mots (médiation guidée)',
      "Faire preuve d'empathie (réconforter, aider)",
      'Participer à une tâche collective (projet, spectacle)',
      'Identifier les principales émotions (colère, peur, tristesse, joie) et leurs causes',
    ),
  ],
  // COMPÉTENCES PSYCHOSOCIALES
  [
    main(
      'Compétences émotionnelles',
      'Différencier plusieurs émotions proches (tristesse / déception, peur / colère)',
      "Dire ce qu'il ressent et pourquoi",
      "Commencer à réguler une émotion par soi-même (respirer, s'éloigner)",
    ),
    main(
      'Compétences sociales',
      "Respecter les règles d'un jeu collectif ou d'un débat",
      "Demander de l'aide ou proposer son aide spontanément",
      'Résoudre un désaccord verbalement avec un pair (sous guidage)',
    ),
    main(
      'Compétences cognitives',
      'Exprimer son point de vue avec des arguments simples',
      'Imaginer une solution alternative dans une situation-problème',
      'Anticiper une conséquence à court terme (« si je fais ça… »)',
    ),
  ],
]);
