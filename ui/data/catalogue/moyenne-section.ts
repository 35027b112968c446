import { level, main } from './build';

export const MOYENNE_SECTION = level('Moyenne Section', [
  // FRANÇAIS
  [
    main(
      'Langage oral',
      'Produire des phrases complètes',
      'Reformuler une consigne',
      'Expliquer un événement vécu',
    ),
    main('Compréhension', "Identifier les personnages, lieux, événements d'une histoire"),
    main('Phonologie', "Identifier syllabes d'un mot oral", 'Début de conscience phonémique (sons initiaux)'),
    main(
      "Découverte de l'écrit",
      "Reconnaitre lettres de l'alphabet (capitales)",
      "Dicter une phrase à l'adulte",
    ),
    main('Graphisme / écriture', 'Suivre un tracé linéaire', "Écrire son prénom en capitales d'imprimerie"),
  ],
  // MATHÉMATIQUES
  [
    main(
      'Nombres',
      "Compter jusqu'à 6–8",
      "Dénombrer des collections (jusqu'à 6 objets)",
      'Comparer, ranger des quantités (plus que, moins que)',
    ),
    main(
      'Formes & grandeurs',
      'Nommer formes planes (triangle, rectangle)',
      'Comparer des objets selon la taille, largeur, masse',
    ),
    main(
      'Espace / temps',
      "Situer un objet dans l'espace (à gauche, à droite)",
      'Utiliser la chronologie des événements',
    ),
  ],
  // ACTIVITÉ MOTRICE
  [
    main(
      "Agir dans l'espace",
      'Suivre un parcours plus complexe : rampes, obstacles, enchaînements',
      'Adapter sa motricité à un support (tapis, banc, sol)',
      'Se repérer dans un espace structuré (devant/derrière, à gauche/droite)',
    ),
    main(
      'Maîtrise gestuelle',
      'Lancer avec plus de précision (vers une cible, plus loin)',
      'Enchaîner 2 ou 3 actions motrices (courir-sauter-lancer)',
      "Tenir l'équilibre sur une poutre, un support instable",
    ),
    main(
      'Jeux collectifs',
      'Commencer à suivre des règles simples : courir après, ne pas se faire toucher',
      'Participer à des relais',
      'Attendre, écouter, coopérer par consigne',
    ),
    main(
      'Expression corporelle',
      "S'exprimer par le mouvement selon une consigne (grandeur, lenteur)",
      'Créer des formes ou des mouvements avec son corps',
      'Prendre conscience des différentes parties du corps en mouvement',
    ),
  ],
  // ARTS
  [
    main(
      'Arts visuels',
      'Réaliser des productions organisées : aligner, répéter un geste',
      'Choisir un outil ou un support adapté à une intention',
      'Reconnaitre les couleurs primaires et commencer à les mélanger',
      'Utiliser plusieurs techniques dans une production (peindre + coller)',
      'Réaliser des compositions avec intention (paysage, personnage)',
    ),
    main(
      'Éducation musicale',
      'Distinguer différents paramètres : grave/aigu, lent/rapide',
      'Reproduire un rythme simple (frapper dans les mains)',
      'Explorer la voix chantée (intonation, débit)',
      'Commencer à chanter ensemble',
    ),
    main(
      'Expression corporelle / théâtre',
      'Suivre une courte chorégraphie',
      'Créer un déplacement expressif (ex : traverser la scène en colère)',
      'Participer à des saynètes guidées',
      'Jouer avec les contrastes (lent/rapide, petit/grand)',
    ),
  ],
  // EXPLORER LE MONDE
  [
    main(
      'Le temps',
      'Identifier la succession des jours de la semaine',
      'Situer un événement passé ou à venir',
      'Se repérer dans des séquences (avant/après)',
    ),
    main(
      "L'espace",
      'Utiliser un vocabulaire plus précis (devant, derrière, entre)',
      'Suivre un parcours avec consigne spatiale',
      'Reproduire une construction selon un modèle (puzzle, kapla)',
    ),
    main(
      'Les objets / matière',
      'Comparer des objets selon leur poids, texture, dureté',
      'Utiliser des outils simples (entonnoir, loupe)',
      'Expérimenter des transformations : mélanges, dilutions',
    ),
    main(
      'Le vivant',
      "Observer le développement d'un végétal",
      'Distinguer vivant/non vivant',
      'Reconnaître les besoins vitaux (air, eau, lumière)',
    ),
  ],
  // VIVRE ENSEMBLE / AUTONOMIE
  [
    main(
      'Autonomie',
      "S'habiller seul avec aide ponctuelle (manteau, chaussures)",
      'Gérer ses affaires personnelles (sac, cahier)',
      "S'organiser dans un atelier (prendre son matériel, ranger)",
      "Gérer un temps d'activité seul",
    ),
    main(
      'Comportement',
      'Respecter les règles de vie de la classe',
      "Comprendre les conséquences d'un comportement (blesser, déranger)",
      "Accepter la frustration ou l'échec avec aide",
      'Se repérer dans les temps de la journée (récré, cantine)',
    ),
    main(
      'Relations sociales',
      "S'adresser à un pair ou à un adulte avec des mots appropriés",
      'Coopérer dans une tâche commune (jeu, rangement)',
      "Repérer une émotion chez soi ou chez l'autre",
      'Exprimer un besoin, une émotion simple avec des mots',
    ),
  ],
  // COMPÉTENCES PSYCHOSOCIALES
  [
    main(
      'Compétences émotionnelles',
      'Nommer ses émotions avec des mots simples',
      'Identifier les émotions des autres dans des situations concrètes',
      'Tenter de contrôler une émotion (se calmer après une frustration)',
    ),
    main(
      'Compétences sociales',
      'Participer à un jeu à règles simples',
      'Coopérer dans une tâche courte (ranger, construire)',
      "Utiliser des mots pour résoudre un petit conflit (ex. : « tu m'as poussé »)",
    ),
    main(
      'Compétences cognitives',
      'Décrire une situation simple vécue',
      'Se concentrer sur une activité 10 minutes environ',
      "Faire un choix parmi plusieurs possibilités (choix d'un atelier, d'un outil)",
    ),
  ],
]);
